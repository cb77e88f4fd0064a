/*
 * Turns views, windows and images into Bitmaps through cairo, and writes Bitmaps as PNG files.
 * renderSized is the shared path: it sizes an ARGB32 image surface from points times scale, paints
 * the background, maps points with y upwards onto pixels counted from the top, runs a drawing
 * callback through a CairoContext and copies the rows out with toBitmap. The file also keeps two
 * process-wide registries, gallery pages and tool commands, which are only ever appended to.
 */
#include "qm/ui/render.h"

#include "cairo_context.h"
#include "qm/ui/display.h"

#include <cmath>

namespace qm::ui::render {

namespace {

Bitmap toBitmap(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  Bitmap b;
  b.width = cairo_image_surface_get_width(surface);
  b.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows are copied one at a time because cairo's stride may be wider than width * 4 bytes, while
  // the Bitmap's rows are packed.
  b.pixels.resize(static_cast<size_t>(b.width) * static_cast<size_t>(b.height));
  for (int y = 0; y < b.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    std::copy(row, row + b.width, b.pixels.begin() + static_cast<long>(y) * b.width);
  }
  return b;
}

// `origin`: the point of the drawing's coordinates at the picture's lower left.
template <class Draw>
Bitmap renderSized(Size size, double scale, const Color& background, Draw draw, Point origin = {}) {
  // The epsilon stops a product that lands a hair above a whole number, such as 150.0000000001,
  // from rounding up to 151; each side is at least one pixel.
  const int w = std::max(1, static_cast<int>(std::ceil(size.width * scale - 1e-9)));
  const int h = std::max(1, static_cast<int>(std::ceil(size.height * scale - 1e-9)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  const RGBA bg = background.rgba();
  // A fully clear background is not painted, which leaves the fresh surface transparent as cairo
  // creates it.
  if (bg.alpha > 0) {
    cairo_set_source_rgba(cr, bg.red, bg.green, bg.blue, bg.alpha);
    cairo_paint(cr);
  }
  // Points with y upwards onto pixels with y downwards.
  cairo_scale(cr, scale, -scale);
  // With scale 2, height 100 and origin (0, 0), the point (10, 0) lands on pixel (20, 200), the
  // bottom edge, and (10, 100) on (20, 0).
  cairo_translate(cr, -origin.x, -size.height - origin.y);
  {
    CairoContext context(cr);
    draw(context);
  }
  cairo_destroy(cr);
  Bitmap out = toBitmap(surface);
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace

Bitmap renderView(View& view, double scale, const Color& background) {
  view.layoutSubtreeIfNeeded();
  return renderSized(view.frame().size, scale, background, [&](GraphicsContext& c) { drawViewTree(view, c); });
}

Bitmap renderWindow(Window& window, double scale, const Color& background) {
  return renderWindowArea(window, Rect{Point{}, window.frame().size}, scale, background);
}

Bitmap renderWindowArea(Window& window, const Rect& area, double scale, const Color& background,
                        const std::function<void(GraphicsContext&)>& between) {
  // Layout is brought up to date for the content view and for each direct child window's content
  // before anything is drawn.
  if (window.contentView()) window.contentView()->layoutSubtreeIfNeeded();
  for (const auto& child : window.childWindows())
    if (child->contentView()) child->contentView()->layoutSubtreeIfNeeded();
  return renderSized(
      area.size, scale, background,
      [&](GraphicsContext& c) {
        // The order sets the stacking: the content first, then the caller's `between` drawing,
        // then the child windows on top.
        if (window.contentView()) drawViewTree(*window.contentView(), c);
        if (between) between(c);
        drawChildWindows(window, c);
      },
      area.origin);
}

Bitmap rasterize(const Image& image, double scale) {
  return renderSized(image.size(), scale, Color::clear(), [&](GraphicsContext& c) {
    c.drawImage(image, Rect{Point{}, image.size()}, CompositeOp::SourceOver, 1.0);
  });
}

bool writePNG(const Bitmap& bitmap, const std::string& path, std::string* error) {
  if (bitmap.width <= 0 || bitmap.height <= 0) {
    if (error) *error = "empty picture";
    return false;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
  // Cairo requires a flush before its pixel data is written directly and a mark_dirty afterwards.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < bitmap.height; ++y)
    std::copy_n(bitmap.pixels.begin() + static_cast<long>(y) * bitmap.width, bitmap.width,
                reinterpret_cast<uint32_t*>(data + y * stride));
  cairo_surface_mark_dirty(surface);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = std::string("cannot write ") + path + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

namespace {
std::vector<GalleryPage>& pages() {
  // Allocated on first use and never deleted, so registrations made from other static initialisers
  // always find the list already built.
  static auto* list = new std::vector<GalleryPage>;
  return *list;
}
}  // namespace

void registerGalleryPages(std::vector<GalleryPage> more) {
  for (auto& p : more) pages().push_back(std::move(p));
}

const std::vector<GalleryPage>& galleryPages() { return pages(); }

namespace {
std::vector<ToolCommand>& commands() {
  static auto* list = new std::vector<ToolCommand>;
  return *list;
}
}  // namespace

void registerToolCommand(ToolCommand command) { commands().push_back(std::move(command)); }

const std::vector<ToolCommand>& toolCommands() { return commands(); }

}  // namespace qm::ui::render
