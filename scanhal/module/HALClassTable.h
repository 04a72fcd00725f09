/*
 * The class table of the HAL executable: its ten COM classes by class identifier, and the
 * class factory that makes their objects for one module.
 *
 * Thread rule: the factory's objects are made on the thread that calls CreateInstance (the
 * apartment thread).
 */
#pragma once

#include "platform/com/unknwn.h"
#include "platform/oleaut/guid.h"

class CZBRHALServiceModuleT;

/* A factory (one reference, the caller's) for the class, or nullptr when the executable does
 * not hold it. */
IClassFactory *CreateHALClassFactory(REFCLSID clsid, CZBRHALServiceModuleT &module);
