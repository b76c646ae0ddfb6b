// Resource ids of the module, shared by its resource script and the code that finds the resources.
#pragma once

#define IDS_PROJNAME 100
#define IDR_CONOLKRILMCOM 102
#define IDR_TYPELIB 1
