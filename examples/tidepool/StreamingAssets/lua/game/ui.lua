-- Small helpers the screens share: loading a screen file, finding its parts, binding buttons.
local Ui = {}

-- Instantiates lua/ui/NAME.json under parent and returns its root object.
function Ui.load(name, parent)
  local stored = ObjectTemplate.Load(CFrameworkUtils.LuaPath .. "/ui/" .. name .. ".json")
  return stored:Instantiate(parent)
end

-- The part of a screen (or of a list's row) authored with that "id", or its component when a type
-- is given.
function Ui.find(root, id, component)
  local object = root:FindById(id)
  assert(object, "no " .. id .. " in " .. root.name)
  return component and object:GetComponent(component) or object
end

-- Makes fn the only click handler of the object's Button; every click also plays the click sound.
function Ui.onClick(object, fn)
  local event = object:GetComponent("Button").onClick
  event:RemoveAllListeners()
  event:AddListener(function()
    luaMain:getAudioManager():playSound("click")
    fn()
  end)
end

-- The tween recipes (they keep no state, so one serves the whole game).
Ui.tweens = CTweenHelper.New()

-- Scales a pop-up's panel in from 60 %, overshooting a little.
function Ui.popIn(panel)
  panel.localScale = Vector3.New(0.6, 0.6, 1)
  Ui.tweens:ScaleXYZ(panel, Vector3.New(1, 1, 1), TweenEase.OutBack, 0.35, 0)
end

-- "★★☆" for stars out of three, the missing ones dimmed.
function Ui.stars(got)
  return "<color=#ffd23f>" .. string.rep("★", got) .. "</color><color=#41566e>" .. string.rep("★", 3 - got) .. "</color>"
end

return Ui
