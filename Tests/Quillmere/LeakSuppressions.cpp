// Leaks in third-party libraries that this test program cannot avoid, for LeakSanitizer.
// One definition per program: add further libraries here rather than in another file.

extern "C" const char* __lsan_default_suppressions(); // NOLINT(bugprone-reserved-identifier)

extern "C" const char* __lsan_default_suppressions() {
    // fontconfig keeps its configuration for the life of the process once Qt has asked it for
    // fonts; the application object lives until exit, so the memory is never handed back.
    return "leak:libfontconfig.so\n";
}
