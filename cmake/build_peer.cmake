# Builds one real peer (sexyz, syncterm) from the peers' folder into the
# build tree for the scenario tests. A peer that does not build fails no
# build: its tests say why (PEER_DIR/NAME.failed names the log).
#   cmake -DPEERS=<peers folder> -DPEER=<name> -DPEER_DIR=<out> -P build_peer.cmake
file(MAKE_DIRECTORY ${PEER_DIR})
# A new snapshot is built afresh (build.sh keeps a binary it finds).
file(REMOVE ${PEER_DIR}/${PEER}/${PEER} ${PEER_DIR}/${PEER}.failed)
execute_process(COMMAND ${PEERS}/build.sh ${PEER} ${PEER_DIR}/${PEER}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(STATUS "Built the test peer ${PEER}: ${out}")
else()
  file(WRITE ${PEER_DIR}/${PEER}.failed "${err}")
  message(WARNING "The test peer ${PEER} did not build (its tests will fail): ${err}")
endif()
file(TOUCH ${PEER_DIR}/${PEER}.stamp)
