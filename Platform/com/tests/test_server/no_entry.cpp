// A loadable library that is no in-process server: it exports no DllGetClassObject.
#include "com/com.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    return S_OK;
}
