// Functions that Decorated.def exports under the names a __stdcall build without a .def
// file or --kill-at gives the five (_Kalmoro_Login@24): the runner must say why it finds
// none of them. Nothing calls them.
extern "C" {
void decoratedCreate() {}
void decoratedDestroy() {}
void decoratedLogin() {}
void decoratedLogout() {}
void decoratedSprawdz() {}
}
