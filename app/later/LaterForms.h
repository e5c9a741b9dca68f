#pragma once
// The forms of the rooms below that the program's entry creates at start-up, after the main
// window: the About box, the sign-in list, the password dialog and the options dialog.

#include "dialogs/about.h"
#include "users/ListUser.h"
#include "users/UserOpt.h"
#include "users/pass.h"
