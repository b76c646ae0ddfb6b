// The edit of one Account element of a client's document during the mapping: its old results go and
// the base accounts it maps to, by number and name, take their place.
#pragma once

#include "Text.h"

#include <xercesc/dom/DOM.hpp>

class CAccountMapper;
class CBaseAccounts;

// An element that stood inside a removed one is no longer part of the document.
bool IsInDocument(const xercesc::DOMNode *node);

// The element names of the mapping, made into library strings once for all the accounts of a command.
struct CMappingNames {
    const CTranscodedString id{"Id"};
    const CTranscodedString baseId{"BaseId"};
    const CTranscodedString baseName{"BaseName"};
    const CTranscodedString baseIdK{"BaseIdK"};
    const CTranscodedString baseNameK{"BaseNameK"};
};

// Removes every BaseId, BaseName, BaseIdK and BaseNameK below the account and, when its Id maps to a
// base account, appends that account's name and number; an account split into debit and credit gets
// the credit's as BaseNameK and BaseIdK, then the debit's. An Id that is not a decimal integer of 32
// bits throws the library's exception.
void MapAccount(xercesc::DOMDocument *document, xercesc::DOMElement *account, const CBaseAccounts &base,
                const CAccountMapper &mapper, const CMappingNames &names);
