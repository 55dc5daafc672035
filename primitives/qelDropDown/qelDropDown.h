// Skinned drop-down list with its popup list and entry dialog.
#pragma once

class qelDropDown;
class qelDropDownExpanded2;
class qelDropDownEditable;
