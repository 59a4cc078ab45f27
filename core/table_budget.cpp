// Reserving and giving back the bytes of a native-table budget.
#include "core/table_budget.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "core/log.h"

namespace core {

std::shared_ptr<TableBudget> TableBudget::create(uint64_t limit) {
  return std::shared_ptr<TableBudget>(new TableBudget(limit));
}

TableBudget::Lease TableBudget::lease(std::string_view holder) {
  if (holder.empty()) return Lease(shared_from_this(), nullptr);
  std::lock_guard lock(m_holders_mutex);
  auto it = std::ranges::find(m_holders, holder, &Holder::name);
  Holder& h = it != m_holders.end() ? *it : m_holders.emplace_back(std::string(holder));
  return Lease(shared_from_this(), &h);
}

std::vector<std::pair<std::string, uint64_t>> TableBudget::largest_holders(std::size_t most) const {
  std::vector<std::pair<std::string, uint64_t>> held;
  {
    std::lock_guard lock(m_holders_mutex);
    for (const Holder& h : m_holders)
      if (const uint64_t bytes = h.bytes.load(std::memory_order_relaxed); bytes != 0) held.emplace_back(h.name, bytes);
  }
  std::ranges::stable_sort(held, std::greater<>{}, &std::pair<std::string, uint64_t>::second);
  if (held.size() > most) held.resize(most);
  return held;
}

namespace {

// Bytes as a developer reads them: whole bytes below a KiB, else KiB or MiB
// to a tenth.
std::string bytes_text(uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  if (bytes < 1024 * 1024) return fmt::format("{:.1f} KiB", static_cast<double>(bytes) / 1024);
  return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1024 * 1024));
}

}  // namespace

void TableBudget::warn_refused(std::string_view what) const {
  std::string holders;
  const auto largest = largest_holders(3);
  for (std::size_t i = 0; i < largest.size(); ++i) {
    holders += i == 0 ? "; the most are held by " : i + 1 == largest.size() ? " and " : ", ";
    holders += fmt::format("{} ({})", largest[i].first, bytes_text(largest[i].second));
  }
  logging::warn("{} is refused: the native tables of the run would pass {}{}", what, limit_text(), holders);
}

bool TableBudget::Lease::grow_counted(uint64_t more) {
  const auto refuse = [&] {
    m_smallest_refused = std::min(m_smallest_refused, more);
    return false;
  };
  // A lease's bytes never wrap: more than that is more than any limit.
  if (more > UINT64_MAX - m_bytes - m_spare) return refuse();
  if (m_budget) {
    if (more == 0) {
      // Nothing is taken: it goes through unless the budget is held past
      // its limit, as taking nothing would.
      if (m_budget->in_use() > m_budget->limit()) return refuse();
    } else if (more > m_spare) {
      // What the spare bytes do not cover, with as many spare bytes again as
      // the lease may keep when the budget has room for them too.
      const uint64_t need = more - m_spare;
      const uint64_t refill = spare_cap();
      uint64_t taken = need;
      if (refill == 0 || need > UINT64_MAX - refill || !m_budget->take(taken = need + refill)) {
        if (!m_budget->take(need)) return refuse();
        taken = need;
      }
      if (m_holder) m_holder->bytes.fetch_add(taken, std::memory_order_relaxed);
      m_spare += taken;
    }
    m_spare -= more;
  }
  m_bytes += more;
  forget_refusals_if_room();
  return true;
}

void TableBudget::Lease::forget_refusals_if_room() {
  // Room again, when nothing was told, or when after this growth the budget
  // still has room for the smallest growth refused since the warning.
  if (told_none() || (m_budget && m_budget->limit() - std::min(m_budget->limit(), m_budget->in_use()) >=
                                         m_smallest_refused)) {
    m_told.reset();
    m_smallest_refused = UINT64_MAX;
  }
}

bool TableBudget::Lease::first_refusal_of(std::string_view kind) {
  // A holder refuses in a few kinds; past this many, whatever wording a
  // caller builds at run time, it says nothing more until it has room again.
  constexpr std::size_t kMaxKinds = 16;
  if (!m_budget) return false;
  if (!m_told) m_told = std::make_unique<std::vector<std::string>>();
  if (m_told->size() >= kMaxKinds || std::ranges::find(*m_told, kind) != m_told->end()) return false;
  m_told->emplace_back(kind);
  // A refusal of another lease of this holder's (a table read beside the
  // one in use): the next growth of this one that goes through shows room
  // again.
  if (m_smallest_refused == UINT64_MAX) m_smallest_refused = 0;
  return true;
}

void TableBudget::Lease::give_back_spare() {
  // A pooled lease keeps up to its cap; past it, half the cap stays, so a
  // table that frees and makes entries in turn does not go to the budget
  // each time.
  const uint64_t back = m_spare - spare_cap() / 2;
  m_spare -= back;
  if (m_budget) m_budget->m_in_use.fetch_sub(back, std::memory_order_relaxed);
  if (m_holder) m_holder->bytes.fetch_sub(back, std::memory_order_relaxed);
}

void TableBudget::Lease::hold(uint64_t bytes) {
  if (bytes < m_bytes) {
    give_back(m_bytes - bytes);
    return;
  }
  if (m_budget) m_budget->m_in_use.fetch_add(bytes - m_bytes, std::memory_order_relaxed);
  if (m_holder) m_holder->bytes.fetch_add(bytes - m_bytes, std::memory_order_relaxed);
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
  // The bytes change holders too, so that a refusal names who keeps them.
  if (m_holder != to.m_holder) {
    if (m_holder) m_holder->bytes.fetch_sub(bytes, std::memory_order_relaxed);
    if (to.m_holder) to.m_holder->bytes.fetch_add(bytes, std::memory_order_relaxed);
  }
  return bytes;
}

bool TableBudget::Lease::grow_from(Lease& credit, uint64_t more) {
  const uint64_t taken = credit.pass_to(*this, more);
  if (taken == more || grow(more - taken)) return true;
  pass_to(credit, taken);
  return false;
}

void TableBudget::Lease::give_all_back() {
  const uint64_t held = m_bytes + m_spare;
  if (m_budget) m_budget->m_in_use.fetch_sub(held, std::memory_order_relaxed);
  if (m_holder) m_holder->bytes.fetch_sub(held, std::memory_order_relaxed);
  m_spare = 0;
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
  if (!m_lease.budget()) m_lease = old.sibling();
  if (const uint64_t moved = old.pass_to(m_lease, old.bytes())) m_lent.emplace_back(&old, moved);
}

}  // namespace core
