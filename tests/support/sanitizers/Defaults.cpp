// Built into every program under IXO_SANITIZE: the sanitizers' options travel with the
// program, so a test case, the launched suites and the programs they start all run the same
// way, whatever environment CTest hands each of them.
#define IXO_TEXT(x) #x
#define IXO_STRING(x) IXO_TEXT(x)

extern "C" const char* __asan_default_options() {
    // The program keeps its own crash handler (the crash records), as in a normal build.
    return "detect_leaks=" IXO_STRING(
        IXO_SANITIZE_LEAKS) ":strict_init_order=1:allow_user_segv_handler=1";
}

extern "C" const char* __lsan_default_options() {
    return "suppressions=" IXO_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1:suppressions=" IXO_UBSAN_SUPPRESSIONS;
}
