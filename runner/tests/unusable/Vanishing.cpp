// Needed by kalmoro_needs_vanishing and kept where its loader never looks.
extern "C" int kalmoro_vanishing_answer() { return 42; }
