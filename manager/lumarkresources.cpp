/*
 * Registers the lumark resources once, in the initialiser of a function-local static.
 */
#include "manager/lumarkresources.h"

#include <QtGlobal>

static void RegisterLumarkResources() { Q_INIT_RESOURCE(lumark); }

void InitLumarkResources() {
    static const bool done = (RegisterLumarkResources(), true);
    (void)done;
}
