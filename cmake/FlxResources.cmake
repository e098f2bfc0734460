# flx_add_resources(): attaches compiled resources to a module (see Tools/ResourceCompiler)
