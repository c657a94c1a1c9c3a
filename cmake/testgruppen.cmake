# One ctest test per GoogleTest suite: each suite runs in one process of its own, the quick ones
# eight to a process. A process of a sanitized test program costs a third of a second to start,
# so one process per test case spent more time starting than testing. Every suite is labelled `schnell` (the quick share
# below) or `szenario` (the rest); `lang` marks the long proofs that the default run leaves out
# (scripts/test --lang runs them): a parameterised suite instantiated with the prefix `Lang/`.

# The quick share: suites that answer within about a second each and start no outside helper
# (browser, release server, desk sweep). Every other suite is `szenario`.
set(KAVOLIND_SCHNELLE_GRUPPEN
    Abgesichert AppGlyphe AppProfilText AppStart Ax Echtzeit EinMonitor Fensterserver HilfeSkript
    ImEigenenVersatz JsonText JsonZahl Laufzeit MitZone Objekte OverlayPanels OverlaySicht
    OverlaySzenario RegelAnwendenRein RegelJson RegelMac RegelMonitore RegelTexte Rfc3339Lesen
    SimApps SimAx SimDatei SimDisplays SimEingabe SimMission SimOpen SimPng SimSitzung
    SimStoerungen SimUi Snapshot SpacesCurrent SpacesParse Starten StatusZeile Summary Szenario
    Monitorzuordnung SzenenNeu SzenenSatz SzenenSortierung SzenenSzene Text TilingBildschirme TilingGeometrie
    TilingHaelften TilingMonitor TilingSkript TilingSzenario TilingTabelle Ueber UpdateAenderungen
    UpdateAusfuehren UpdateLatest UpdateRelease UpdateVersion VerlaufAuswahl VerlaufName VerlaufTitel
    WebFenster Welt WinStateLabel WindowsOf)

# The suites that take longest (a real browser, the release server, long runs on virtual time):
# ctest starts them first, so that the short ones fill the other slot meanwhile. ctest orders by
# the times it recorded once it has run the tests; this order counts for a fresh build tree.
set(KAVOLIND_LANGE_GRUPPEN
    Alle/UpdateAbweisung Alle/UpdateAngriff Bewahren Block/NebenlaufSeeds HilfeImBrowser NichtsVerloren
    UpdateApp UpdateInstallieren UpdateLaden)

# kavolind_testgruppen(<target>): registers the suites of <target> after each build.
function(kavolind_testgruppen ziel)
  set(liste "${CMAKE_CURRENT_BINARY_DIR}/${ziel}_gruppen.cmake")
  set(einbindung "${CMAKE_CURRENT_BINARY_DIR}/${ziel}_gruppen_einbinden.cmake")
  add_custom_command(TARGET ${ziel} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "PROGRAMM=$<TARGET_FILE:${ziel}>" -D "AUSGABE=${liste}"
            -D "SCHNELL=${KAVOLIND_SCHNELLE_GRUPPEN}" -D "LANGE=${KAVOLIND_LANGE_GRUPPEN}"
            -P ${PROJECT_SOURCE_DIR}/cmake/testgruppen_lesen.cmake
    VERBATIM)
  file(WRITE ${einbindung}
       "if(EXISTS \"${liste}\")\n  include(\"${liste}\")\nelse()\n  add_test(${ziel}_NICHT_GEBAUT ${ziel}_NICHT_GEBAUT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${einbindung})
endfunction()
