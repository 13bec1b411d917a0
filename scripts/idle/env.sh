# Sourced: the private X display (KQ_IDLE_DISPLAY, :64 unless set) and the game's folders of this
# measurement.
export DISPLAY=${KQ_IDLE_DISPLAY:-:64}
export M=${KQ_IDLE_DIR:-/tmp/kq-idle}
export XDG_RUNTIME_DIR=$M/run
export HOME=$M/home
export XDG_CONFIG_HOME=$M/home/.config
export KQ_DOCUMENTS_DIR=$M/docs
export KQ_REGISTRY_FILE=$M/registry
