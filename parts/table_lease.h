// The bytes a record of the parts engine keeps for the script in the run's
// native-table budget, held by the record itself.
//
// A part, a construction state's command list, a construction record and
// the engine's numeral fonts and input groups each hold a lease of the run's
// budget: grown before what it counts is built, given back when the record
// goes, whichever way it goes (released, replaced, cleared with its map, or
// dropped with its engine). A copy of a record holds as many bytes again in
// the same budget, past its limit if need be (the copy is made already and
// must still count), so every copy counts as the original does. A lease of
// an engine built without a run (tests, benchmarks) counts nothing and
// refuses nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "core/table_budget.h"

namespace parts {

class TableLease {
 public:
  TableLease() = default;
  // An empty lease in `budget`, or one that counts nothing without one. The
  // engine's records count together as the holder "PartsEngine".
  explicit TableLease(const std::shared_ptr<core::TableBudget>& budget) {
    if (budget) m_lease = budget->lease("PartsEngine");
  }
  TableLease(const TableLease& other) : m_lease(other.copy()) {}
  TableLease& operator=(const TableLease& other) {
    if (this != &other) m_lease = other.copy();
    return *this;
  }
  TableLease(TableLease&&) noexcept = default;
  TableLease& operator=(TableLease&&) noexcept = default;
  // What a record holds in the budget is no part of its value: records that
  // compare field by field compare equal whatever their leases hold.
  bool operator==(const TableLease&) const { return true; }

  uint64_t bytes() const { return m_lease.bytes(); }
  bool counts() const { return m_lease.budget() != nullptr; }
  bool grow(uint64_t more) { return m_lease.grow(more); }
  void give_back(uint64_t less) { m_lease.give_back(less); }
  void hold(uint64_t bytes) { m_lease.hold(bytes); }
  core::TableBudget::Lease& lease() { return m_lease; }
  // Makes this lease an empty one of the same budget and holder as `of`,
  // giving back what it held.
  void join(const TableLease& of) { m_lease.join(of.m_lease); }
  // Grows and gives back through the engine's pooled lease (see
  // core::TableBudget::Lease::grow_within).
  bool grow_within(TableLease& pool, uint64_t more) { return m_lease.grow_within(pool.m_lease, more); }
  void give_back_within(TableLease& pool, uint64_t less) { m_lease.give_back_within(pool.m_lease, less); }
  // Hands `bytes` of what this lease holds to `to` (core::TableBudget::Lease::pass_to).
  uint64_t pass_to(TableLease& to, uint64_t bytes) { return m_lease.pass_to(to.m_lease, bytes); }
  // The refusal's warning, through the budget (nothing without one), each
  // kind told once as the budget's leases tell it.
  template <typename... Args>
  void warn_refused(fmt::format_string<Args...> what, Args&&... args) {
    if (m_lease.budget()) m_lease.warn_refused(what, std::forward<Args>(args)...);
  }

 private:
  core::TableBudget::Lease copy() const {
    if (!m_lease.budget()) return {};
    core::TableBudget::Lease l = m_lease.sibling();
    l.hold(m_lease.bytes());
    return l;
  }

  core::TableBudget::Lease m_lease;
};

}  // namespace parts
