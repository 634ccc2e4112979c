// Qt's own texts (context menus, the spin field's steps) in Polish, like the rest of the
// program, whatever the user's locale.
#pragma once

// False when Qt's Polish translations are not installed; Qt's texts then stay English.
bool installQtPolish();
