#pragma once

#include <memory>

#include "vorn/Export.h"

/// The base of the serializers that write a library's models as XML, and the registry
/// that finds a package's serializer.
///
/// A library registers its serializer for its package id when it first needs one; a
/// writer that holds a model of some package looks the package's serializer up. A new
/// registration for a package replaces the one before, and the registry keeps what is
/// registered alive until it is replaced or the process ends. Registering and looking up
/// are safe from any thread at any time, static initialisation included.
///
/// A serializer writes through an `XmlWriter` (XmlWriter.h), which does the escaping and
/// cleaning of every value. One serializer is used by one thread at a time.

namespace vorn {

class VORN_EXPORT Serializer {
public:
  virtual ~Serializer() = default;
  Serializer(const Serializer&) = delete;
  Serializer& operator=(const Serializer&) = delete;

  static void registerSerializer(int packageId, std::shared_ptr<Serializer> serializer);
  /// The serializer last registered for the package, or an empty handle.
  static std::shared_ptr<Serializer> getSerializer(int packageId);

  /// Whether a document written by this serializer starts with the XML declaration; off
  /// until switched on.
  void setXmlDeclaration(bool on) { xmlDeclaration_ = on; }
  bool getXmlDeclaration() const { return xmlDeclaration_; }

protected:
  Serializer() = default;

private:
  bool xmlDeclaration_ = false;
};

}  // namespace vorn
