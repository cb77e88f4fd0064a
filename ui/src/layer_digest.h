#pragma once
// A digest of drawing values (internal to qm_ui): what a layer or a view's drawing held when last
// looked at, so that the window draws again only when it changed.

#include "qm/ui/color.h"
#include "qm/ui/geometry.h"
#include "qm/ui/path.h"

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qm::ui {

// FNV-1a over the values fed in, one 64-bit word at a time.
class Digest {
 public:
  Digest& add(std::uint64_t v) {
    for (int i = 0; i < 8; ++i, v >>= 8) hash_ = (hash_ ^ (v & 0xFF)) * 0x100000001B3ull;
    return *this;
  }
  Digest& add(int v) { return add(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
  Digest& add(double v) { return add(std::bit_cast<std::uint64_t>(v == 0 ? 0.0 : v)); }
  Digest& add(bool v) { return add(std::uint64_t{v}); }
  // An object by its identity (which layer or view it is).
  Digest& add(const void* p) { return add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p))); }
  Digest& add(std::string_view bytes) {
    add(std::uint64_t{bytes.size()});
    for (const char c : bytes) hash_ = (hash_ ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return *this;
  }
  Digest& add(Point p) { return add(p.x).add(p.y); }
  Digest& add(Size s) { return add(s.width).add(s.height); }
  Digest& add(const Rect& r) { return add(r.origin).add(r.size); }
  Digest& add(const AffineTransform& t) { return add(t.a).add(t.b).add(t.c).add(t.d).add(t.tx).add(t.ty); }
  Digest& add(const Color& c) {
    return add(static_cast<int>(c.space())).add(c.red()).add(c.green()).add(c.blue()).add(c.alpha());
  }
  Digest& add(const std::optional<Color>& c) { return c ? add(true).add(*c) : add(false); }
  Digest& add(const Path& p) {
    add(std::uint64_t{p.elements().size()});
    for (const auto& e : p.elements()) {
      add(static_cast<int>(e.kind));
      for (const Point& q : e.points) add(q);
    }
    add(p.roundedRectShape().has_value());
    if (const auto& r = p.roundedRectShape()) add(r->rect).add(r->radiusX).add(r->radiusY);
    return add(p.lineWidth()).add(static_cast<int>(p.lineCap())).add(static_cast<int>(p.lineJoin()));
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

}  // namespace qm::ui
