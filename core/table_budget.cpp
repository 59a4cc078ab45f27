// Reserving and giving back the bytes of a native-table budget.
#include "core/table_budget.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/log.h"

namespace core {

std::shared_ptr<TableBudget> TableBudget::create(uint64_t limit) {
  return std::shared_ptr<TableBudget>(new TableBudget(limit));
}

TableBudget::Lease TableBudget::lease() { return Lease(shared_from_this()); }

void TableBudget::warn_refused(std::string_view what) const {
  logging::warn("{} is refused: the native tables of the run would pass {}", what, limit_text());
}

TableBudget::Lease::Lease(Lease&& other) noexcept
    : m_budget(std::move(other.m_budget)),
      m_bytes(std::exchange(other.m_bytes, 0)),
      m_told(std::exchange(other.m_told, {})),
      m_smallest_refused(std::exchange(other.m_smallest_refused, UINT64_MAX)) {}

TableBudget::Lease& TableBudget::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    m_budget = std::move(other.m_budget);
    m_bytes = std::exchange(other.m_bytes, 0);
    m_told = std::exchange(other.m_told, {});
    m_smallest_refused = std::exchange(other.m_smallest_refused, UINT64_MAX);
  }
  return *this;
}

TableBudget::Lease::~Lease() { release(); }

bool TableBudget::Lease::grow(uint64_t more) {
  // A lease's bytes never wrap: more than that is more than any limit.
  if (more > UINT64_MAX - m_bytes || (m_budget && !m_budget->take(more))) {
    m_smallest_refused = std::min(m_smallest_refused, more);
    return false;
  }
  m_bytes += more;
  // Room again, when nothing was told, or when after this growth the budget
  // still has room for the smallest growth refused since the warning.
  if (m_told.empty() || m_budget->limit() - std::min(m_budget->limit(), m_budget->in_use()) >= m_smallest_refused) {
    m_told.clear();
    m_smallest_refused = UINT64_MAX;
  }
  return true;
}

bool TableBudget::Lease::first_refusal_of(std::string_view kind) {
  // A holder refuses in a few kinds; past this many, whatever wording a
  // caller builds at run time, it says nothing more until it has room again.
  constexpr std::size_t kMaxKinds = 16;
  if (!m_budget || m_told.size() >= kMaxKinds || std::ranges::find(m_told, kind) != m_told.end()) return false;
  m_told.emplace_back(kind);
  // A refusal of another lease of this holder's (a table read beside the
  // one in use): the next growth of this one that goes through shows room
  // again.
  if (m_smallest_refused == UINT64_MAX) m_smallest_refused = 0;
  return true;
}

void TableBudget::Lease::give_back(uint64_t less) {
  less = std::min(less, m_bytes);
  if (m_budget) m_budget->m_in_use.fetch_sub(less, std::memory_order_relaxed);
  m_bytes -= less;
}

void TableBudget::Lease::hold(uint64_t bytes) {
  if (bytes < m_bytes) {
    give_back(m_bytes - bytes);
    return;
  }
  if (m_budget) m_budget->m_in_use.fetch_add(bytes - m_bytes, std::memory_order_relaxed);
  m_bytes = bytes;
}

bool TableBudget::Lease::replace(uint64_t old, uint64_t now) {
  if (now > old) return grow(now - old);
  give_back(old - now);
  return true;
}

uint64_t TableBudget::Lease::pass_to(Lease& to, uint64_t bytes) {
  if (&to == this || m_budget != to.m_budget) return 0;
  bytes = std::min(bytes, m_bytes);
  m_bytes -= bytes;
  to.m_bytes += bytes;
  return bytes;
}

bool TableBudget::Lease::grow_from(Lease& credit, uint64_t more) {
  const uint64_t taken = credit.pass_to(*this, more);
  if (taken == more || grow(more - taken)) return true;
  pass_to(credit, taken);
  return false;
}

void TableBudget::Lease::release() {
  if (m_budget) m_budget->m_in_use.fetch_sub(m_bytes, std::memory_order_relaxed);
  m_budget.reset();
  m_bytes = 0;
}

TableCredit::~TableCredit() {
  for (auto& [old, bytes] : m_lent) {
    // What the new tables took and gave back since comes back to the old
    // lease through the budget.
    const uint64_t moved = m_lease.pass_to(*old, bytes);
    if (moved < bytes) old->hold(old->bytes() + (bytes - moved));
  }
}

void TableCredit::take(TableBudget::Lease& old) {
  if (!old.budget() || old.bytes() == 0) return;
  if (!m_lease.budget()) m_lease = old.budget()->lease();
  if (const uint64_t moved = old.pass_to(m_lease, old.bytes())) m_lent.emplace_back(&old, moved);
}

}  // namespace core
