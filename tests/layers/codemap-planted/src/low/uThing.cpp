/*
 * Both TThing methods have their empty bodies here, whichever header section lists them.
 */
#include "low/uThing.h"

void TThing::Read() {}
void TThing::Write() {}
