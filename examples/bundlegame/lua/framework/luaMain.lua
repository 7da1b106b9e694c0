-- A small game over a resource bundle: loads the arena, builds it, drops a ball on the floor and
-- aims raycasts at a textured target.
luaMain = {}
local frames = 0

function luaMain:start()
  print("game: start; resource manager yet? " .. tostring(CResourceManager.inst ~= nil))
end

local function onBundle(self, op)
  if not op.bundle then
    print("game: no bundle: " .. op.error)
    return
  end
  local b = op.bundle
  print("game: bundle has " .. #b:LoadAllAssets() .. " assets; intro: " .. b:LoadText("levels/intro"))
  self.arena = b:Instantiate("levels/arena")
  print("game: built " .. self.arena.name .. " with " .. self.arena.childCount .. " children")
  self.ball = self.arena:FindChild("Ball")
end

function luaMain:update()
  frames = frames + 1
  if frames == 1 then
    local path = CFrameworkUtils.ExternalResPath(false) .. "res/game.bundle"
    print("game: loading " .. path)
    CResourceManager.LoadResByAsync(path, onBundle, self)
  end
  if frames == 100 and self.arena then
    print(string.format("game: ball rests at y = %.2f", self.ball.position.y))
    local ray = Ray.New(Vector3.New(0.5, 1.5, 0), Vector3.New(0, 0, 1))
    local hit = CGameUtils.Raycast(ray, CRayCastHit.New(), 50, CGameUtils.MergeLayer({3}))
    print(string.format("game: ray hit %s at (%.2f, %.2f, %.2f), triangle %d, uv (%.2f, %.2f)", tostring(hit.isHit and hit.transform.name),
      hit.point.x, hit.point.y, hit.point.z, hit.triangleIndex, hit.textureCoord.x, hit.textureCoord.y))
    local miss = CGameUtils.Raycast(ray, hit, 50, CGameUtils.MergeLayer({2}))
    print("game: floor-only ray hit? " .. tostring(miss.isHit) .. ", stale point z " .. string.format("%.2f", miss.point.z))
    CGameUtils.SetLayerCollision(1, 2, true)
  end
  if frames == 115 and self.ball then
    print(string.format("game: with layers 1 and 2 apart the ball fell to y = %.2f", self.ball.position.y))
  end
end

function luaMain:onApplicationQuit() print("game: quit after " .. frames .. " frames") end
