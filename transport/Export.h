#pragma once

/// `TRANSPORT_EXPORT` marks a class or function that libtransport offers beyond itself. The library is
/// built with hidden visibility, so what carries no mark stays inside it; a marked class
/// exports its members, its virtual table and its type information, so that a host or
/// another library may derive from it, catch it and cast to it.
#define TRANSPORT_EXPORT __attribute__((visibility("default")))

/// `TRANSPORT_LOCAL` keeps a member of a marked class inside whichever binary compiles it,
/// with what its inline body holds (a function's own static objects among them): for
/// members whose every copy serves as well as one.
#define TRANSPORT_LOCAL __attribute__((visibility("hidden")))
