// PresentationsDataSupplier: the supplier of published presentations.
//
// So far it is created in Core's order; fetching comes with the online services.
// Thread safety: the frame thread.
#pragma once


class PresentationsDataSupplier {
 public:
  PresentationsDataSupplier() = default;
  PresentationsDataSupplier(const PresentationsDataSupplier&) = delete;
  PresentationsDataSupplier& operator=(const PresentationsDataSupplier&) = delete;
};
