# The layers of src/, top first; folders in one layer are separated by
# commas. A file includes only from its own folder or from folders of the
# layers below it. Read by the test that checks it (tests/layers).
set(ATS_SRC_LAYERS host log "sn,eb" ps "settings,state" abi)
