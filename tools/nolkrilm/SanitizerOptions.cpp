// Built into the host only with the sanitizers. The host links the platform layer alone, so every
// library the module needs is loaded with the module, and the module's thread-local values live in a
// block the loader allocates when they are first used. The leak checker of the compiler's sanitizer
// run time crashes at exit reading its record of such a block ("Tracer caught signal 11"), so the
// host leaves those blocks out of the check: the module's thread-local values hold no pointers, and
// the leak check of everything else stays as it is.
extern "C" const char *__asan_default_options() {
    return "intercept_tls_get_addr=0";
}
