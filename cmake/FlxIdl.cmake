# flx_add_idl(): compiles an IDL file into a type library and a C++ header (see Tools/IdlCompiler)
