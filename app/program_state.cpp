// The state that program start owns.
#include "app/program.h"

plat::HINSTANCE instanceHandle = nullptr;
char userName[USER_NAME_SIZE] = "";
