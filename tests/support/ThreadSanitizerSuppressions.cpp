// Qt and glib are not built with ThreadSanitizer, and Qt's threads hand work over with futexes
// that it cannot see. The loopback web service and the HTTP client run Qt's network code on
// threads of their own (and Qt adds one more per network manager), so Qt's internal hand-overs
// would be reported as races. Calls made from inside those libraries are not checked; the
// program's own code, instrumented, still is, and its hand-overs through Qt pass a mutex.

extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Network.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
