#include "vorn/properties/Property.h"

#include "vorn/properties/VectorProperty.h"

namespace vorn {

template class Property<bool>;
template class Property<int>;
template class Property<unsigned>;
template class Property<float>;
template class Property<double>;
template class Property<Text>;
template class VectorProperty<Text>;

// A value of four bytes or less lies in the word beside the dispatcher's switches and the
// owner's distance; a text handle after them.
static_assert(sizeof(Property<int>) == 16 && sizeof(Property<bool>) == 16 && sizeof(Property<float>) == 16);
static_assert(sizeof(Property<Text>) == 32 && sizeof(Property<double>) == 24);

}  // namespace vorn
