/* Version data of Lexiform.dll, shared by the version resource and the About box. */
#pragma once

#define LEXIFORM_VERSION_MAJOR 1
#define LEXIFORM_VERSION_MINOR 0
#define LEXIFORM_VERSION_REVISION 0
#define LEXIFORM_VERSION_BUILD 0
#define LEXIFORM_VERSION_TEXT "1.00"

#define LEXIFORM_AUTHOR "the VarnelProject Tools team"
#define LEXIFORM_COMPANY "VarnelProject Tools team"
#define LEXIFORM_COPYRIGHT "Copyright (C) 2026 the VarnelProject Tools team"
