// Leak reports to ignore in tests that bring up Qt: the font configuration
// library keeps caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libdbus\n";
}
