#include "AccountEdit.h"

#include "AccountMapper.h"
#include "BaseAccounts.h"
#include "XMLUtilities.h"

namespace {

void AppendElement(xercesc::DOMDocument *document, xercesc::DOMElement *account, const XMLCh *tagName,
                   const std::string &text) {
    CTranscodedString content(text);
    xercesc::DOMElement *element = document->createElement(tagName);
    xercesc::DOMText *node = document->createTextNode(content);
    // The same tree either way, but the library walks all the ancestors of the parent to rule out a
    // cycle whenever the node it appends has children: an element appended still empty spares that.
    account->appendChild(element);
    element->appendChild(node);
}

void AppendNamedAccount(xercesc::DOMDocument *document, xercesc::DOMElement *account,
                        const CBaseAccounts &base, int32_t number, const XMLCh *nameElement,
                        const XMLCh *idElement) {
    std::string name;
    if (base.GetAccountName(number, name))
        AppendElement(document, account, nameElement, name);
    AppendElement(document, account, idElement, FormatText("%u", static_cast<unsigned>(number)));
}

} // namespace

bool IsInDocument(const xercesc::DOMNode *node) {
    while (node && node->getNodeType() != xercesc::DOMNode::DOCUMENT_NODE)
        node = node->getParentNode();
    return node != nullptr;
}

void MapAccount(xercesc::DOMDocument *document, xercesc::DOMElement *account, const CBaseAccounts &base,
                const CAccountMapper &mapper, const CMappingNames &names) {
    for (const XMLCh *old :
         {names.baseId.get(), names.baseName.get(), names.baseIdK.get(), names.baseNameK.get()})
        CXMLUtilities::RemoveElements(account, old);

    const xercesc::DOMElement *id = FirstElementNamed(account, names.id);
    const XMLCh *text = id ? FirstChildData(id) : nullptr;
    if (!text)
        return;
    // A text that is not a decimal integer of 32 bits throws; the command then fails as a whole.
    const int32_t number = ParseInt32(text);

    int32_t mapped = 0;
    int32_t found = 0;
    if (!mapper.MapAccount(number, mapped) || !base.FindBaseAccount(mapped, found))
        return;
    int32_t debit = 0;
    int32_t credit = 0;
    if (!mapper.GetDebitCredit(found, debit, credit)) {
        AppendNamedAccount(document, account, base, found, names.baseName, names.baseId);
        return;
    }
    if (!base.HasAccount(debit) || !base.HasAccount(credit))
        return;
    AppendNamedAccount(document, account, base, credit, names.baseNameK, names.baseIdK);
    AppendNamedAccount(document, account, base, debit, names.baseName, names.baseId);
}
