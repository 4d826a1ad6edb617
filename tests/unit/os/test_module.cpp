// A module for the loader's tests: one entry point, which with MISSING_IMPORT calls a function
// that no library defines.
#ifdef MISSING_IMPORT
extern "C" int quillory_test_function_nobody_defines();
#endif

extern "C" __attribute__((visibility("default"))) int quillory_test_module_entry() {
#ifdef MISSING_IMPORT
  return quillory_test_function_nobody_defines();
#else
  return 42;
#endif
}
