# Read by ctest after the test binary's list of tests. The suite's longest
# tests with roughly the seconds each took, so that ctest -j starts them
# first when it has no times of its own (a fresh build directory, as in CI)
# instead of in the order they were found, where a long one started last
# holds up the end of the run. Once ctest has run a test, the times it
# measured take over. Only the order comes from here: no test is held to
# these figures, and a name that is no longer a test is passed over.
set(kestamor_test_costs
  "SyncTermCall.RendersTheDoorAndDownloadsWithItsOwnYmodemGAndYmodem" 23
  "LrzszTest.YModemWithLineErrorsResendsEachRejectedBlockUnchanged" 9.4
  "EndToEndLocalDownload.TaggedFilesAreCopiedForTheSysop" 9.3
  "BoardSetups.SocketOnStandardInputWithTelnetNegotiated" 8.5
  "LrzszTest.YModemBatchOfThreeFilesByRb" 7.9
  "LrzszTest.YModemFileSizesAtTheBlockEdges" 7.3
  "Ways/EndToEndDownloadWay.TheBatchArrivesWholeAndIsCharged/YModemByRb" 7.2
  "Blocks/RealDoorLineError.AFlippedByteIsSentAgain/YModemBlock0NameAndCheckBlock1NumberAndData" 7.1
  "EndToEndCatalogueOnTheImage.YModemStraightFromTheImageReceivedByRb" 7
  "LinesAndProtocols/SexyzDownload.FilesArriveWholeAndAreCharged/TelnetYmodemBatch" 6
  "DescriptionModes/RealDoorMissingFile.IsSkippedToldLoggedAndNotCharged/descMode0" 5.7
  "DescriptionModes/RealDoorMissingFile.IsSkippedToldLoggedAndNotCharged/descMode1" 5.7
  "Utf8Caller.ScreensInUnicodeAndAYModemBatchByteForByte" 5.6
  "LinesAndProtocols/SexyzDownload.FilesArriveWholeAndAreCharged/PtyYmodemBatch" 5.5
  "LineFaults.CarrierDropDuringTheAutomaticLogOffCountdown" 5.1
  "LinesAndProtocols/SexyzDownload.FilesArriveWholeAndAreCharged/TelnetYmodemG" 4
  "BoardSetups.InheritedSocketNamedInDoor32Sys" 3.9
  "BoardSetups.RawTcpStreamInDoor32Sys" 3.8
  "EndToEndCatalogue.ACallerDownloadsAFileFromACatalogueBuiltFromAnImageDrive" 3.5
  "LinesAndProtocols/SexyzDownload.FilesArriveWholeAndAreCharged/PtyYmodemG" 3.5
  "EndToEndImageDrive.YModemFromTheImageReceivedByRb" 3.4
  "BoardSetups.PtyOnStandardInput" 3.4
  "EndToEndCatalogue.ACallerDownloadsAFileFromABuiltCatalogue" 3.4
  "EndToEndArchives.ShrinkAndImplodeMembersReadAndImplodeDownloaded" 3.3
  "EndToEndArchives.LzhMemberReadAndDownloaded" 3.3
  "Ways/EndToEndDownloadWay.CopiesReplaceLinksInTheWorkDirectory/YModemByRb" 3.1)
list(LENGTH kestamor_test_costs kestamor_test_cost_count)
math(EXPR kestamor_test_cost_last "${kestamor_test_cost_count} - 1")
foreach(kestamor_i RANGE 0 ${kestamor_test_cost_last} 2)
  math(EXPR kestamor_j "${kestamor_i} + 1")
  list(GET kestamor_test_costs ${kestamor_i} kestamor_name)
  list(GET kestamor_test_costs ${kestamor_j} kestamor_cost)
  set_tests_properties("${kestamor_name}" PROPERTIES COST ${kestamor_cost})
endforeach()
