// The virtual I/O layer of the network transports. So far only the address families a
// connection may ask for; the transports themselves come with the network units.
#pragma once

#include "PlTypes.h"

enum TIPVersion : Byte { ivIPv4, ivIPv6, ivIPBoth };
