#pragma once

#include <pybind11/pybind11.h>

namespace lancador {

// _mover, _apagar, instalacao_completa and instalar: changing the
// installation one whole rename at a time.
void init_troca(pybind11::module_ &m);

// _gravar_troca: the swap journal, written atomically.
void init_diario(pybind11::module_ &m);

}  // namespace lancador
