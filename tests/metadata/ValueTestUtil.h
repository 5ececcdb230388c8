#pragma once
// Typed values made in one call, as the value, filter and statistics tests need them.
#include <wx/string.h>

namespace value_test {

template <class V>
V Str(const wxString& text)
{
    V v;
    v.FromStr(text);
    return v;
}

template <class V, class T>
V Val(const T& x)
{
    V v;
    v.FromVal(x);
    return v;
}

}  // namespace value_test
