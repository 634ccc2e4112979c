// A library that loads only where kalmoro_vanishing can be found.
extern "C" int kalmoro_vanishing_answer();

extern "C" int kalmoro_needs_vanishing() { return kalmoro_vanishing_answer(); }
