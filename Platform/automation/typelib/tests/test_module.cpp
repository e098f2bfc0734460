// A module that carries type libraries as resources (tests/test_module.rc) for the loading tests.
// It is only ever loaded as a data file; this symbol just gives the linker something to link.
extern "C" __attribute__((visibility("default"))) int TypelibTestModuleMarker()
{
    return 1;
}
