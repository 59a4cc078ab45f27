// Reserving and returning the bytes of an image budget.
#include "core/image_budget.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/log.h"

namespace core {

std::shared_ptr<ImageBudget> ImageBudget::create(uint64_t limit) {
  return std::shared_ptr<ImageBudget>(new ImageBudget(limit));
}

namespace {

// The most entries one reservation has its holders let go of. Caches hold a
// few dozen sizes each; the bound only stops a holder that fills again as
// fast as it gives way from keeping one reservation going for ever.
constexpr int kMaxGiveWaySteps = 1 << 16;

}  // namespace

void ImageBudget::add_give_way(const std::shared_ptr<GiveWay>& holder) {
  if (!holder) return;
  std::lock_guard lock(m_holders_mutex);
  std::erase_if(m_holders, [](const std::weak_ptr<GiveWay>& h) { return h.expired(); });
  for (const std::weak_ptr<GiveWay>& h : m_holders)
    if (h.lock() == holder) return;
  m_holders.push_back(holder);
}

std::vector<std::shared_ptr<ImageBudget::GiveWay>> ImageBudget::live_holders() {
  std::vector<std::shared_ptr<GiveWay>> out;
  std::lock_guard lock(m_holders_mutex);
  out.reserve(m_holders.size());
  for (const std::weak_ptr<GiveWay>& h : m_holders)
    if (std::shared_ptr<GiveWay> live = h.lock()) out.push_back(std::move(live));
  return out;
}

bool ImageBudget::take_giving_way(uint64_t bytes) {
  if (take(bytes)) return true;
  // Bytes past the limit itself do not fit however much is let go.
  if (bytes > limit()) return false;
  // The holders are asked with the list's lock let go: a holder that lets
  // go of an entry may drop the last reference to another holder, and one
  // registering meanwhile is not kept waiting.
  std::vector<std::shared_ptr<GiveWay>> holders = live_holders();
  for (int step = 0; step < kMaxGiveWaySteps && !holders.empty(); ++step) {
    std::size_t oldest = holders.size();
    uint64_t stamp = UINT64_MAX;
    for (std::size_t i = 0; i < holders.size(); ++i) {
      const std::optional<uint64_t> s = holders[i]->oldest_use();
      if (s && (oldest == holders.size() || *s < stamp)) {
        oldest = i;
        stamp = *s;
      }
    }
    if (oldest == holders.size()) break;
    // A holder that could not let go after all (it became busy) is asked no
    // more for this reservation.
    if (!holders[oldest]->give_oldest()) holders.erase(holders.begin() + static_cast<std::ptrdiff_t>(oldest));
    if (take(bytes)) return true;
  }
  return take(bytes);
}

std::optional<ImageBudget::Lease> ImageBudget::reserve(uint64_t bytes) {
  if (!take_giving_way(bytes)) return std::nullopt;
  return Lease(shared_from_this(), bytes);
}

ImageBudget::Lease ImageBudget::force(uint64_t bytes) {
  m_in_use.fetch_add(bytes, std::memory_order_relaxed);
  return Lease(shared_from_this(), bytes);
}

void ImageBudget::warn_refused(std::string_view what, std::string_view size) const {
  logging::warn("{} of {} is refused: the images, text pictures and sounds held at once would pass {}", what, size,
                limit_text());
}

std::optional<ImageBudget::Lease> ImageBudget::reserve_picture(std::string_view what, int64_t width, int64_t height) {
  const auto side = [](int64_t v) { return static_cast<uint64_t>(std::max<int64_t>(v, 0)); };
  // A product that would wrap asks for more than any limit: refused.
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(side(width), side(height), &bytes) || __builtin_mul_overflow(bytes, uint64_t{4}, &bytes))
    bytes = UINT64_MAX;
  std::optional<Lease> lease = reserve(bytes);
  if (!lease) warn_refused(what, fmt::format("{} x {}", width, height));
  return lease;
}

std::optional<ImageBudget::Lease> ImageBudget::reserve_sound(std::string_view what, uint64_t bytes) {
  std::optional<Lease> lease = reserve(bytes);
  if (!lease) warn_refused(what, fmt::format("{} bytes", bytes));
  return lease;
}

ImageBudget::Lease::Lease(Lease&& other) noexcept
    : m_budget(std::move(other.m_budget)), m_bytes(std::exchange(other.m_bytes, 0)) {}

ImageBudget::Lease& ImageBudget::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    m_budget = std::move(other.m_budget);
    m_bytes = std::exchange(other.m_bytes, 0);
  }
  return *this;
}

ImageBudget::Lease::~Lease() { release(); }

bool ImageBudget::Lease::grow(uint64_t more) {
  // A lease's bytes never wrap: more than that is more than any limit.
  if (!m_budget || more > UINT64_MAX - m_bytes || !m_budget->take_giving_way(more)) return false;
  m_bytes += more;
  return true;
}

void ImageBudget::Lease::shrink_to(uint64_t bytes) {
  if (!m_budget || bytes >= m_bytes) return;
  m_budget->m_in_use.fetch_sub(m_bytes - bytes, std::memory_order_relaxed);
  m_bytes = bytes;
}

void ImageBudget::Lease::release() {
  if (m_budget) m_budget->m_in_use.fetch_sub(m_bytes, std::memory_order_relaxed);
  m_budget.reset();
  m_bytes = 0;
}

}  // namespace core
