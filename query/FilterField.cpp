/*
 * Writes filter values as SQL literals, defines the camera-model group nested below one make, and
 * instantiates the group, range and value filter templates. A parent group's DoFilter selects the
 * files holding the nested group's make, then passes them to that group, which narrows them by
 * model.
 */
#include "FilterField.h"

#include <catalog/Utils.h>

#include <cinttypes>

namespace {
constexpr int kModelTypeId = 40;
}

// For example, O'Neil becomes 'O''Neil'.
wxString SqlValue(const ValueGeneric<wxString>& v) { return "'" + EscapeQuotes(v.ToStr()) + "'"; }
wxString SqlValue(const ValueGeneric<int>& v) { return FormatCw(FormatC("%d", v.ToVal())); }
wxString SqlValue(const ValueGeneric<bool>& v) { return v.ToVal() ? "1" : "0"; }
wxString SqlValue(const ValueGeneric<uint64_t>& v) { return FormatCw(FormatC("%" PRIu64, v.ToVal())); }
// Floats get six decimals, fewer than the twelve that doubles get.
wxString SqlValue(const ValueGeneric<float>& v) { return FormatCw(FormatC("%f", static_cast<double>(v.ToVal()))); }
wxString SqlValue(const ValueGeneric<double>& v) { return FormatCw(FormatC("%.12f", v.ToVal())); }

// The node is named after its make and filters the models' field, while the make itself stays as
// the nested value that the parent selects files by.
FilterFieldGroupNested::FilterFieldGroupNested(Filter* parent_, const TextValue& make)
    : FilterFieldGroup<TextValue>(make.ToStr(), kModelTypeId), FilterFieldNested<TextValue>(make)
{
    parent = parent_;
}

FilterFieldGroupNested::~FilterFieldGroupNested() = default;

std::shared_ptr<FilterFieldGroupNested> FilterFieldGroupNested::Create(Filter* parent_, const TextValue& make)
{
    return std::make_shared<FilterFieldGroupNested>(parent_, make);
}

bool FilterFieldGroupNested::IsEqual(const FilterPtr& other)
{
    auto* o = dynamic_cast<FilterFieldGroupNested*>(other.get());
    // The make text is compared as well, so groups for two makes differ even though both share the
    // models' typeId.
    return o && o->typeId == typeId && o->FilterFieldNested<TextValue>::value.ToStr() ==
                                           FilterFieldNested<TextValue>::value.ToStr();
}

// The instances the statistics use.
template class FilterFieldGroup<ValueBool>;
template class FilterFieldGroup<TextValue>;
template class FilterFieldGroup<ValueInt>;
template class FilterFieldGroup<ValueMonth>;
template class FilterFieldGroup<ValueWeekday>;
template class FilterFieldGroup<ValueHour>;
template class FilterFieldSegment<ValueSegment<ValueFileSize>>;
template class FilterFieldSegment<ValueSegment<ValueAperture>>;
template class FilterFieldSegment<ValueSegment<ValueFraction>>;
template class FilterFieldSegment<ValueSegment<ValueInt>>;
template class FilterFieldSegment<ValueSegment<ValueFocalLength>>;
template class FilterValue<ValueBool>;
template class FilterValue<ValueInt>;
template class FilterValue<ValueMonth>;
template class FilterValue<ValueWeekday>;
template class FilterValue<ValueHour>;
template class FilterValue<ValueSegment<ValueFileSize>>;
template class FilterValue<ValueSegment<ValueAperture>>;
template class FilterValue<ValueSegment<ValueFraction>>;
template class FilterValue<ValueSegment<ValueInt>>;
template class FilterValue<ValueSegment<ValueFocalLength>>;
