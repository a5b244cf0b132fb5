-- Turns the markdown of docs/ into a manual page's text: a link into docs/ becomes its
-- plain text (a page has no links between files), a picture is left out, and the heading
-- that the metadata's description-heading names becomes the page's DESCRIPTION.
function Link(link)
  if not link.target:match("^%a[%w+.-]*:") then
    return link.content
  end
end

function Image(image)
  return {}
end

function Pandoc(doc)
  local name = doc.meta["description-heading"]
  if name then
    name = pandoc.utils.stringify(name)
    doc.blocks = doc.blocks:walk({
      Header = function(header)
        if header.level == 1 and pandoc.utils.stringify(header) == name then
          return pandoc.Header(1, "DESCRIPTION")
        end
      end,
    })
  end
  return doc
end
