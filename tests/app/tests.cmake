# The about box shows the FileVersion of the running program; its test program carries a
# version block of its own so that the text can be checked.
if(TARGET app_AboutForm_test AND COMMAND morvane_version_block)
  morvane_version_block(app_AboutForm_test
    FILE_DESCRIPTION "About box test"
    PRODUCT_NAME "Morvane"
    FILE_VERSION "2.3.4.5")
endif()
