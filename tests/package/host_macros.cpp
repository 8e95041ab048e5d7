// A host whose own macros have short, common names, defined after it includes the
// libraries: the installed headers leave such names to it.
#include <linvora/linvora.h>
#include <transport/transport.h>

#define FIELD host_field
#define FIELD_INIT host_field_init
