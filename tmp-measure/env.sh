# Sourced: the private X display and the game's folders of this measurement.
export DISPLAY=:64
export M=/tmp/idlex-m
export XDG_RUNTIME_DIR=$M/run
export HOME=$M/home
export XDG_CONFIG_HOME=$M/home/.config
export KQ_DOCUMENTS_DIR=$M/docs
export KQ_REGISTRY_FILE=$M/registry
