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

}  // namespace vorn
