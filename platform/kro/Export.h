#pragma once

/// `KRO_EXPORT` marks a class or function that libkro offers beyond itself. The library is
/// built with hidden visibility, so what carries no mark stays inside it; a marked class
/// exports its members, its virtual table and its type information, so that a host or
/// another library may derive from it, catch it and cast to it.
#define KRO_EXPORT __attribute__((visibility("default")))
