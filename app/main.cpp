// Vistrel's entry point: the toolkit's own, creating the application object.
#include "TheApp.h"

wxIMPLEMENT_APP(TheApp);
