/* The shared library is made of the plugin area linked whole; see CMakeLists. */
