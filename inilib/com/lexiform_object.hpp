// LexiformObject: the one creatable class of Lexiform.dll. Its dual interface _LexiformObject
// hands each call to the text core; IDispatch runs through the embedded type library.
#pragma once

#include <windows.h>

#include "Lexiform_h.h"

namespace lexiform::com {

/// Creates a new LexiformObject and returns its interface `iid` in `*object` (COM rules).
HRESULT createLexiformObject(REFIID iid, void** object) noexcept;

}  // namespace lexiform::com
