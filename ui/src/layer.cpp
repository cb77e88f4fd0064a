/*
 * Keeps a tree of layers in which each layer owns its sublayers through shared pointers, and each
 * sublayer keeps a raw pointer back to its superlayer. That back pointer is cleared when the
 * sublayer is removed or when its superlayer is destroyed. Insertion also gives the sublayer a
 * stack order. digest() folds a layer's drawing values, any gradient or shape fields, and each
 * sublayer's identity and digest into one hash.
 */
#include "qm/ui/layer.h"

#include "layer_digest.h"

#include <algorithm>

namespace qm::ui {

// The counter is one function-static shared by every layer, so each call returns a larger value
// than any earlier call: 1, 2, 3 and so on.
double nextStackOrder() {
  static double counter = 0;
  counter += 1.0;
  return counter;
}

Layer::~Layer() {
  for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
  if (!layer || layer.get() == this) return;
  // Walks from this layer up to the root; if the new layer is found there, it is an ancestor and
  // inserting it would form a cycle.
  for (Layer* l = this; l; l = l->superlayer_)
    if (l == layer.get()) return;  // would make a cycle
  // The extra reference keeps the layer alive when removeFromSuperlayer erases the old parent's
  // pointer, which may be the very one `layer` refers to.
  std::shared_ptr<Layer> keep = layer;
  keep->removeFromSuperlayer();
  index = std::min(index, sublayers_.size());
  if (index == 0) {
    // Below everything of this layer, manual sublayers and subviews alike.
    double lowest = sublayers_.empty() ? 0.0 : sublayers_.front()->stackOrder_;
    // Goes below the current front and below zero. A front of 5 gives -1; a front of -3 gives -4.
    keep->stackOrder_ = std::min(lowest, 0.0) - 1.0;
  } else {
    keep->stackOrder_ = nextStackOrder();
  }
  keep->superlayer_ = this;
  sublayers_.insert(sublayers_.begin() + static_cast<long>(index), std::move(keep));
}

void Layer::removeFromSuperlayer() {
  Layer* parent = superlayer_;
  if (!parent) return;
  superlayer_ = nullptr;
  auto& s = parent->sublayers_;
  auto it = std::find_if(s.begin(), s.end(), [this](const std::shared_ptr<Layer>& l) { return l.get() == this; });
  if (it == s.end()) return;
  // The owning pointer is moved out and released last, because releasing it may destroy this
  // layer.
  std::shared_ptr<Layer> last = std::move(*it);
  s.erase(it);
  last.reset();
}

std::uint64_t Layer::digest() const {
  Digest d;
  d.add(std::string_view(name))
      .add(frame)
      .add(backgroundColor)
      .add(cornerRadius)
      .add(masksToBounds)
      .add(borderWidth)
      .add(borderColor)
      .add(shadowColor)
      .add(shadowOpacity)
      .add(shadowRadius)
      .add(shadowOffset)
      .add(zPosition)
      .add(opacity)
      .add(hidden)
      .add(stackOrder_);
  if (const auto* g = dynamic_cast<const GradientLayer*>(this)) {
    // Each list's length is hashed first, so colors and locations that split differently still
    // give different input.
    d.add(std::uint64_t{g->colors.size()});
    for (const Color& c : g->colors) d.add(c);
    d.add(std::uint64_t{g->locations.size()});
    for (double l : g->locations) d.add(l);
    d.add(g->startPoint).add(g->endPoint);
  }
  if (const auto* s = dynamic_cast<const ShapeLayer*>(this)) d.add(s->path).add(s->fillColor).add(s->strokeColor).add(s->lineWidth);
  d.add(std::uint64_t{sublayers_.size()});
  // Hashing each sublayer's identity as well as its digest makes replacing a sublayer with an
  // equal-looking one change the value.
  for (const auto& sub : sublayers_) d.add(sub.get()).add(sub->digest());
  return d.value();
}

std::shared_ptr<Layer> Layer::sublayerNamed(const std::string& n) const {
  // An empty name matches no sublayer, even one whose name is also empty.
  if (n.empty()) return nullptr;
  for (const auto& l : sublayers_)
    if (l->name == n) return l;
  return nullptr;
}

}  // namespace qm::ui
